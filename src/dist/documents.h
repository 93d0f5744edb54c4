// The documents of the distribution, written for this system: README.DOC (what it is,
// the first run, drives and host folders, adding one of the user's Linux programs step by
// step with its arguments), QUICKREF.DOC (the keys) and LATEST.NFO (what this version
// brings). Text with CR LF line ends, at most 76 characters a line.
#pragma once

#include <string>

namespace kp {

std::string readme_doc_text();
std::string quickref_doc_text();
std::string latest_nfo_text();

}  // namespace kp

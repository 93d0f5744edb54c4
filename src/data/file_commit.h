// Files of the program directory replaced whole, so that a program killed at any moment
// leaves a file as it was or as the change leaves it, never half changed: the change is
// made on the file's bytes in memory, step for step as it would be made on the file; the
// new bytes are written to a temporary file beside it and copied over it (the copy is
// written beside its target and renamed into its place, Dos::copy); then the temporary
// file is removed. What a killed commit leaves behind (the temporary file, the copy on
// its way) the next start removes (remove_interrupted_commits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kp {

class Dos;

// The temporary file of every commit but the sort's (the menu editor's group commits
// write it too).
inline constexpr char kCommitTempFile[] = "KPEDIT.TMP";
// The sort's copy of the group it sorts, written and deleted by the sort.
inline constexpr char kSortTempFile[] = "TMP.CFG";

// The bytes of a random-access file of fixed-length records, read and written as the
// file is: a record past the end reads as zero bytes, a record is written padded with
// zeros to its length, and a write past the end extends the bytes (the gap zeros).
class RecordBytes {
 public:
  RecordBytes(std::size_t record_length, std::string bytes)
      : length_(record_length), bytes_(std::move(bytes)) {}

  std::string read(std::int64_t record) const;
  // DosError BadRecordNumber below record 1.
  void write(std::int64_t record, std::string_view bytes);

  const std::string& bytes() const { return bytes_; }

 private:
  std::size_t length_;
  std::string bytes_;
};

// All the bytes of a record file of the program directory, opened in random mode (a
// missing file is created empty, as every record read does).
RecordBytes load_record_file(Dos& dos, std::string_view program_dir, std::string_view name,
                             int record_length);

// `bytes` in the place of the file `name` of the program directory, by way of the
// temporary file `temp_name` there. DOS errors propagate; the file is then as it was and
// the temporary file removed.
void commit_file(Dos& dos, std::string_view program_dir, std::string_view name,
                 std::string_view bytes, std::string_view temp_name = kCommitTempFile);

// At a start: removes from the program directory what an interrupted commit left there,
// the copies Dos::copy had on their way and the temporary files, but not a temporary
// file that a setting names as a group (`groups` gives the file names such as "KP.CFG";
// it is asked only when a temporary file is there, and once). Removes nothing else; a
// file that cannot be removed stays.
void remove_interrupted_commits(Dos& dos, std::string_view program_dir,
                                const std::function<std::vector<std::string>()>& groups = {});

}  // namespace kp

# Added to the project by bench/fuzz_data.sh (through CMAKE_PROJECT_INCLUDE): the libFuzzer
# targets data_fuzz and pcx_fuzz, defined once every library of the project exists. The ordinary builds
# never see it.
function(kp_add_data_fuzz)
  add_executable(data_fuzz ${CMAKE_SOURCE_DIR}/bench/fuzz/data_fuzz.cpp)
  target_link_libraries(data_fuzz PRIVATE kp_log kp_data kp_platform)
  target_link_options(data_fuzz PRIVATE -fsanitize=fuzzer)
  set_target_properties(data_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  # The start picture's PCX decoder.
  add_executable(pcx_fuzz ${CMAKE_SOURCE_DIR}/bench/fuzz/pcx_fuzz.cpp)
  target_link_libraries(pcx_fuzz PRIVATE kp_logo)
  target_link_options(pcx_fuzz PRIVATE -fsanitize=fuzzer)
  set_target_properties(pcx_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kp_add_data_fuzz)

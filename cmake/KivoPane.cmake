# kp_layer(NAME DIR DEPS...): one static library from every .cpp of DIR (not its
# subfolders, unless KP_LAYER_TREE is set where it is called). Files may be added without
# touching CMake. The programs' entry points are in programs/.
function(kp_layer name dir)
  if(KP_LAYER_TREE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
  else()
    add_library(${name} INTERFACE)
  endif()
  get_target_property(type ${name} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Each function in a section of its own, so that the program file's link can lay out
    # the code a start runs side by side function by function (src/programs/CMakeLists.txt).
    target_compile_options(${name} PRIVATE -ffunction-sections)
  endif()
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# kp_tests(DIR LIBS...): one GoogleTest binary for every tests/DIR/*_test.cpp, so a test
# file is its own binary and a broken one does not stop the others from building.
function(kp_tests dir)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*_test.cpp)
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    string(REPLACE "/" "_" prefix ${dir})
    set(target ${prefix}_${base})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "KP_BUILD_BIN=${CMAKE_BINARY_DIR}/bin;KP_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endforeach()
endfunction()

# kp_program(TARGET): a program of the virtual PC. Every turn of the shell's batch loop
# starts two of them, so they link the C++ runtime statically (it saves the dynamic
# loader's work at each start), and the whole program is one static position-independent
# executable where the host has every library as an archive (platform/CMakeLists.txt);
# sanitizer builds keep everything shared.
function(kp_program target)
  if(NOT KP_SANITIZE AND NOT KP_SHARED_LIBRARIES AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # (g++ takes -static-libstdc++ beside -static-pie as a dynamic link: one or the other.)
    if(KP_STATIC_PROGRAMS)
      target_link_options(${target} PRIVATE -static-pie)
    else()
      target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
  endif()
endfunction()

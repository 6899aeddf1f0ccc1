# The README's first command builds the program alone: its configure options
# (GoogleTest and Google Benchmark disabled) configure a fresh folder, the
# configure message names the parts left out, and the build system it writes
# makes the program without a test library and without test targets.
# tools/test.sh configures the same folder with the same options but those
# two (and the options that choose the tests and the benchmarks), so that it
# does not compile the program again.
#   cmake -DSOURCE=DIR -DWORK=DIR -DGENERATOR=G -DCXX=COMPILER -P readme_build.cmake
cmake_minimum_required(VERSION 3.20)

function(fail what)
  message(FATAL_ERROR "readme_build: ${what}")
endfunction()

# The options of the first "cmake -S . -B build ..." of a file, up to the
# first && or redirection of that line.
function(configure_options file out)
  file(STRINGS "${file}" lines REGEX "cmake -S \\. -B build ")
  list(LENGTH lines n)
  if(n EQUAL 0)
    fail("${file} holds no command cmake -S . -B build ...")
  endif()
  list(GET lines 0 line)
  string(REGEX REPLACE ".*cmake -S \\. -B build " "" line "${line}")
  string(REGEX REPLACE "(&&|>).*" "" line "${line}")
  separate_arguments(opts UNIX_COMMAND "${line}")
  set(${out} "${opts}" PARENT_SCOPE)
endfunction()

configure_options("${SOURCE}/README.md" readme)
configure_options("${SOURCE}/tools/test.sh" testsh)
set(disabled -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
foreach(o IN LISTS disabled)
  if(NOT o IN_LIST readme)
    fail("the first command of README.md configures without ${o}: ${readme}")
  endif()
  string(REPLACE "=ON" "=OFF" on "${o}")
  if(NOT on IN_LIST testsh)
    fail("tools/test.sh configures without ${on}: ${testsh}")
  endif()
endforeach()
foreach(o IN LISTS readme)
  if(NOT o IN_LIST disabled AND NOT o IN_LIST testsh)
    fail("README.md configures with ${o} and tools/test.sh does not (${testsh}): the program would be compiled again")
  endif()
endforeach()
foreach(o IN LISTS testsh)
  if(o MATCHES "^-D" AND NOT o MATCHES "^-D(CMAKE_DISABLE_FIND_PACKAGE_|TORVAN_TESTS=|TORVAN_BENCH=)" AND
     NOT o IN_LIST readme)
    fail("tools/test.sh configures with ${o} and README.md does not (${readme}): the program would be compiled again")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/.cmake/api/v1/query/codemodel-v2" "")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}" -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}"
                        ${readme}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("the configure of README.md's first command failed (${rc}):\n${out}\n${err}")
endif()
set(said "TORVAN builds the program torvan; left out: the tests (CMAKE_DISABLE_FIND_PACKAGE_GTest=ON), the benchmarks (CMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)")
string(FIND "${out}" "${said}" at)
if(at LESS 0)
  fail("the configure does not say: ${said}\n${out}")
endif()

# What the build would make and link, from CMake's file API (read after the
# configure, nothing compiled): the program, linked without a test library,
# and no test or benchmark target.
file(GLOB index "${WORK}/.cmake/api/v1/reply/index-*.json")
if(NOT index)
  fail("the configure wrote no reply of the file API in ${WORK}")
endif()
file(READ "${index}" json)
string(JSON model GET "${json}" reply codemodel-v2 jsonFile)
file(READ "${WORK}/.cmake/api/v1/reply/${model}" json)
string(JSON n LENGTH "${json}" configurations 0 targets)
math(EXPR last "${n} - 1")
set(names "")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" configurations 0 targets ${i} name)
  list(APPEND names "${name}")
  if(name STREQUAL "torvan")
    string(JSON target GET "${json}" configurations 0 targets ${i} jsonFile)
  endif()
endforeach()
if(NOT "torvan" IN_LIST names)
  fail("no target torvan: ${names}")
endif()
foreach(name IN LISTS names)
  if(name MATCHES "^(test_|bench_|fuzz_)|gtest|benchmark")
    fail("the folder of the program alone has the target ${name}: ${names}")
  endif()
endforeach()
file(READ "${WORK}/.cmake/api/v1/reply/${target}" json)
string(JSON link GET "${json}" link)
if(link MATCHES "gtest|benchmark")
  fail("torvan links a test library: ${link}")
endif()
file(REMOVE_RECURSE "${WORK}")

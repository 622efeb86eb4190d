# Each layer is one folder whose sources are globbed, so that adding a class
# needs no edit of a shared list.
# g++ 12 reports std::optional members as maybe-uninitialized at -O2 and above
# where they are not; the sanitizer build covers real uses.
set(LUMVALE_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers -Wno-maybe-uninitialized)

# lv_glob_sources(<var> <recurse>): the folder's sources, and its subfolders' where a layer
# groups its files by concern (subfolders are folders, not targets).
function(lv_glob_sources var recurse)
    if(recurse)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    else()
        file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    endif()
    set(${var} ${found} PARENT_SCOPE)
endfunction()

# lv_add_layer(<target> [RECURSE] [EXCLUDE <files...>] DEPS <targets...>)
function(lv_add_layer target)
    cmake_parse_arguments(ARG "RECURSE" "" "EXCLUDE;DEPS" ${ARGN})
    lv_glob_sources(sources ${ARG_RECURSE})
    foreach(excluded ${ARG_EXCLUDE})
        list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
    endforeach()
    if(NOT sources)
        return()
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${target} PRIVATE ${LUMVALE_WARNINGS})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# lv_add_tests(<target> [RECURSE] DEPS <targets...>): one GoogleTest binary for a layer.
function(lv_add_tests target)
    cmake_parse_arguments(ARG "RECURSE" "" "DEPS" ${ARGN})
    lv_glob_sources(sources ${ARG_RECURSE})
    if(NOT sources)
        return()
    endif()
    add_executable(${target} ${sources})
    target_compile_options(${target} PRIVATE ${LUMVALE_WARNINGS})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} lumvale_test_support GTest::gtest GTest::gmock)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# lv_add_subdirectories(): adds every child folder that has a CMakeLists.txt.
function(lv_add_subdirectories)
    file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child ${children})
        if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# lv_layer_targets(<var>): every layer's library that exists, for binaries that
# link whatever has been built so far (test support, benchmarks).
function(lv_layer_targets var)
    set(targets)
    foreach(layer ${LUMVALE_LAYERS})
        string(REPLACE "/" "_" name ${layer})
        list(APPEND targets $<TARGET_NAME_IF_EXISTS:lumvale_${name}>)
    endforeach()
    set(${var} ${targets} PARENT_SCOPE)
endfunction()

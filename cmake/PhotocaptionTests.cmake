# The project's test programs. Each kind needs its packages: a preset that
# turns the tests on requires them, so that CI never skips a test silently.
include(GoogleTest)

# pc_require_programs(program...): fails the configuration unless each is found.
function(pc_require_programs)
    foreach(program IN LISTS ARGN)
        string(MAKE_C_IDENTIFIER "PHOTOCAPTION_TOOL_${program}" variable)
        find_program(${variable} ${program})
        if(NOT ${variable})
            message(FATAL_ERROR "The tests need the program ${program}; scripts/test installs it on Debian.")
        endif()
    endforeach()
endfunction()

# pc_add_test(NAME source... LIBS lib...): one gtest program, its cases registered with CTest.
function(pc_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE pc_test_main ${ARG_LIBS})
    if(PHOTOCAPTION_TEST_WHOLE_PROGRAMS)
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 900)
    else()
        gtest_discover_tests(${name}
            DISCOVERY_TIMEOUT 60
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
    endif()
endfunction()

# pc_add_e2e_test(NAME source...): one end-to-end program; its cases run one
# after another on the program's own X server.
function(pc_add_e2e_test name)
    add_executable(${name} ${ARGN} e2e_main.cpp)
    target_link_libraries(${name} PRIVATE pc_e2e_support)
    add_dependencies(end_to_end_tests ${name})
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS e2e TIMEOUT 180 RUN_SERIAL TRUE)
endfunction()

# dorla_add_juce_test(<name> LABELS <labels...> SOURCES <files...>)
# A GoogleTest executable that links the deliverables' shared code ("dorla")
# and compiles against the same JUCE headers and definitions, without
# compiling the JUCE modules a second time. tests/common/JuceTestMain.cpp
# starts JUCE before the tests run. Each test runs with HOME in a
# folder of the build tree so that nothing touches the real user's settings.
find_package(GTest REQUIRED)

function(dorla_add_juce_test name)
    cmake_parse_arguments(ARG "" "" "LABELS;SOURCES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/common/JuceTestMain.cpp)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
    target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:dorla,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} PRIVATE $<TARGET_PROPERTY:dorla,COMPILE_DEFINITIONS>)
    target_link_libraries(${name} PRIVATE dorla dorla_warnings GTest::gtest GTest::gmock)
    set(home "${CMAKE_BINARY_DIR}/test-home/${name}")
    file(MAKE_DIRECTORY "${home}")
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "HOME=${home}")
    dorla_sanitizer_umbrellas(${name} "${ARG_LABELS}")
endfunction()

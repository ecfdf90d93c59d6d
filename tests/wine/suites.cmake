# The Windows build's suites that need no display, run under wine (the toolchain's emulator) in a wine prefix of
# their own: the same sources as on Linux, against Qt for Windows and the Windows code paths.
find_package(LibIcal REQUIRED) # found in src/calendar/ too, but its targets stay there
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(STATUS "No wine: the Windows suites are built but not run")
endif()

velmora_add_test(tst_countdown tst_countdown.cpp)
velmora_add_test(tst_fontfitting tst_fontfitting.cpp)
velmora_add_test(tst_settings tst_settings.cpp httpfixture.h)
velmora_add_test(tst_instancelock tst_instancelock.cpp)
velmora_add_test(tst_localcopy tst_localcopy.cpp httpfixture.h localcopy.h)
velmora_add_test(tst_calendar tst_calendar.cpp httpfixture.h)
target_link_libraries(tst_calendar PRIVATE velmora_calendar)
# Windows programs name this machine's files on wine's drive Z:, which is its root folder.
target_compile_definitions(tst_calendar PRIVATE VELMORA_TEST_DATA="Z:${CMAKE_CURRENT_SOURCE_DIR}/data"
    VELMORA_ICS="Z:$<TARGET_FILE:velmora-ics>")
add_dependencies(tst_calendar velmora-ics zoneinfo) # the converter reads the zones the build writes
# msvcrt reads TZ in its own POSIX-like form, so both zones are given in that form, which wine's Unix side reads
# the same way: UTC, and 8 hours east of it.
add_test(NAME tst_calendar_east COMMAND tst_calendar)
set(suites tst_countdown tst_fontfitting tst_settings tst_instancelock tst_localcopy tst_calendar
    tst_calendar_east)
set_tests_properties(tst_calendar PROPERTIES ENVIRONMENT "TZ=UTC0")
set_tests_properties(tst_calendar_east PROPERTIES ENVIRONMENT "TZ=CST-8")

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
endif()

# Where Windows finds the DLLs: Qt's and libical's prefixes and the compiler's runtime folders.
set(dllFolders)
foreach(target Qt6::Core ical)
    get_target_property(location ${target} IMPORTED_LOCATION_RELEASE)
    get_filename_component(folder ${location} DIRECTORY)
    list(APPEND dllFolders ${folder})
endforeach()
foreach(dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE location OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(folder ${location} DIRECTORY)
    list(APPEND dllFolders ${folder})
endforeach()
list(REMOVE_DUPLICATES dllFolders)
list(JOIN dllFolders "\\;" winePath)

set(winePrefix ${CMAKE_CURRENT_BINARY_DIR}/wineprefix)
add_test(NAME wine_prefix COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/prefix.sh setup
    ${CMAKE_CROSSCOMPILING_EMULATOR} ${winePrefix})
add_test(NAME wine_prefix_cleanup COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/prefix.sh cleanup
    ${CMAKE_CROSSCOMPILING_EMULATOR} ${winePrefix})
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP winePrefix)
set_tests_properties(wine_prefix_cleanup PROPERTIES FIXTURES_CLEANUP winePrefix)
set_tests_properties(${suites} PROPERTIES FIXTURES_REQUIRED winePrefix)
# No Mono or Gecko: the suites need neither, and asking for them would try to download.
# Wine hands no QT_ variable of this machine to Windows programs (the Linux build's offscreen platform is not
# there anyway: the suites run on Qt's windows platform, over wine's null driver); a WINE prefix passes one on.
# Without a console window Qt sends its test output to the debugger instead of standard output.
set_property(TEST ${suites} APPEND PROPERTY ENVIRONMENT
    "WINEPREFIX=${winePrefix};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;WINEPATH=${winePath};DISPLAY="
    "WINEQT_FORCE_STDERR_LOGGING=1")

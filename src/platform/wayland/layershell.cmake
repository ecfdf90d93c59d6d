# The layer-shell plugin for Qt's Wayland platform, linked into the program as a static plugin. It uses
# qt6-wayland's private API, whose headers Debian does not package: scripts/qtwayland-headers.sh fetches them
# from the source package into the user's cache. Without them the panel runs on XWayland in Wayland sessions.
set(_qtwayland_cache "$ENV{XDG_CACHE_HOME}")
if(NOT _qtwayland_cache)
    set(_qtwayland_cache "$ENV{HOME}/.cache")
endif()
file(GLOB _qtwayland_cached LIST_DIRECTORIES true "${_qtwayland_cache}/velmora/qtwayland/*/include")
set(VELMORA_QTWAYLAND_PRIVATE "" CACHE PATH
    "qt6-wayland's private headers, as scripts/qtwayland-headers.sh prints them (found in the cache when empty)")

find_package(Qt6 ${Qt6_VERSION} EXACT QUIET COMPONENTS WaylandClient)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
    pkg_check_modules(WAYLAND_CLIENT QUIET IMPORTED_TARGET wayland-client)
    pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
endif()
unset(VELMORA_LAYER_SHELL_HEADERS CACHE)
find_path(VELMORA_LAYER_SHELL_HEADERS QtWaylandClient/private/qwaylandshellintegration_p.h
    HINTS ${VELMORA_QTWAYLAND_PRIVATE} ${_qtwayland_cached}
    PATH_SUFFIXES QtWaylandClient/${Qt6_VERSION}
    NO_DEFAULT_PATH)

set(_layer_shell_missing "")
if(NOT VELMORA_LAYER_SHELL_HEADERS)
    list(APPEND _layer_shell_missing "qt6-wayland ${Qt6_VERSION}'s private headers (scripts/qtwayland-headers.sh)")
endif()
if(NOT Qt6WaylandClient_FOUND OR NOT TARGET Qt6::GuiPrivate)
    list(APPEND _layer_shell_missing
        "Qt6 WaylandClient and GuiPrivate ${Qt6_VERSION} (qt6-wayland-dev, qt6-base-private-dev)")
endif()
if(NOT WAYLAND_CLIENT_FOUND OR NOT WAYLAND_SCANNER)
    list(APPEND _layer_shell_missing "wayland-client and wayland-scanner (libwayland-dev, libwayland-bin)")
endif()

if(_layer_shell_missing)
    list(JOIN _layer_shell_missing ", " _layer_shell_missing)
    message(STATUS "Layer shell: not built, missing ${_layer_shell_missing}; on Wayland the panel runs on XWayland")
    set(VELMORA_LAYER_SHELL OFF CACHE INTERNAL "The layer-shell plugin is built")
else()
    message(STATUS "Layer shell: built against ${VELMORA_LAYER_SHELL_HEADERS}")
    set(VELMORA_LAYER_SHELL ON CACHE INTERNAL "The layer-shell plugin is built")
    enable_language(C)
    set(_generated ${CMAKE_CURRENT_BINARY_DIR}/wayland)
    file(MAKE_DIRECTORY ${_generated})
    target_sources(velmora_platform PRIVATE wayland/layershell.cpp wayland/layershell.h)
    # The layer surface, and xdg-shell for its menus (popups of the layer surface).
    foreach(_protocol wlr-layer-shell-unstable-v1 xdg-shell)
        set(_xml ${CMAKE_CURRENT_SOURCE_DIR}/wayland/${_protocol}.xml)
        add_custom_command(OUTPUT ${_generated}/${_protocol}-client-protocol.h ${_generated}/${_protocol}-protocol.c
            COMMAND ${WAYLAND_SCANNER} client-header ${_xml} ${_generated}/${_protocol}-client-protocol.h
            COMMAND ${WAYLAND_SCANNER} private-code ${_xml} ${_generated}/${_protocol}-protocol.c
            DEPENDS ${_xml} VERBATIM)
        target_sources(velmora_platform PRIVATE
            ${_generated}/${_protocol}-client-protocol.h ${_generated}/${_protocol}-protocol.c)
    endforeach()
    target_include_directories(velmora_platform SYSTEM PRIVATE ${VELMORA_LAYER_SHELL_HEADERS})
    target_include_directories(velmora_platform PRIVATE ${_generated})
    # QT_STATICPLUGIN: the plugin is registered with Qt from inside the program, not loaded from Qt's folder.
    target_compile_definitions(velmora_platform PRIVATE VELMORA_LAYER_SHELL QT_STATICPLUGIN)
    target_link_libraries(velmora_platform PRIVATE Qt6::WaylandClient Qt6::GuiPrivate PkgConfig::WAYLAND_CLIENT)
endif()

# The QML views of the application, compiled into app_core as a resource.
# Each view lives beside the C++ state it shows; its resource path is its path
# in the source tree ("qrc:/app/main/AppWindow.qml").
if(TARGET app_core)
  file(GLOB_RECURSE _app_qml CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/*.qml)
  if(_app_qml)
    set(_app_qml_abs)
    foreach(f IN LISTS _app_qml)
      list(APPEND _app_qml_abs ${PROJECT_SOURCE_DIR}/${f})
    endforeach()
    qt_add_resources(app_core app_qml
      PREFIX "/"
      BASE ${PROJECT_SOURCE_DIR}
      FILES ${_app_qml_abs})
  endif()
endif()

# The pictures the screens show (app/assets), under their path in the tree
# ("qrc:/app/assets/svg/icon_head_close.svg"). The SVGs under
# assets/png-src are the sources of PNG pictures: each is rendered at twice
# its size at build time and takes the path it has below png-src
# (png-src/pngs/icon_left_scan.svg -> qrc:/app/assets/pngs/icon_left_scan.png).
if(TARGET app_core)
  file(GLOB_RECURSE _app_assets CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/assets/*.svg ${CMAKE_CURRENT_SOURCE_DIR}/assets/*.png ${CMAKE_CURRENT_SOURCE_DIR}/assets/*.json)
  list(FILTER _app_assets EXCLUDE REGEX "^app/assets/png-src/")
  if(_app_assets)
    set(_app_assets_abs)
    foreach(f IN LISTS _app_assets)
      list(APPEND _app_assets_abs ${PROJECT_SOURCE_DIR}/${f})
    endforeach()
    qt_add_resources(app_core app_assets
      PREFIX "/"
      BASE ${PROJECT_SOURCE_DIR}
      FILES ${_app_assets_abs})
  endif()

  add_executable(pellandor_svg_to_png ${CMAKE_CURRENT_SOURCE_DIR}/assets/render/svg_to_png.cpp)
  target_link_libraries(pellandor_svg_to_png PRIVATE Qt6::Gui Qt6::Svg)
  file(GLOB_RECURSE _png_sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/assets/png-src
    ${CMAKE_CURRENT_SOURCE_DIR}/assets/png-src/*.svg)
  set(_rendered)
  foreach(f IN LISTS _png_sources)
    string(REGEX REPLACE "\\.svg$" ".png" _png ${f})
    set(_out ${CMAKE_CURRENT_BINARY_DIR}/assets/${_png})
    get_filename_component(_out_dir ${_out} DIRECTORY)
    add_custom_command(OUTPUT ${_out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_out_dir}
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
              $<TARGET_FILE:pellandor_svg_to_png> ${CMAKE_CURRENT_SOURCE_DIR}/assets/png-src/${f} ${_out} 2
      DEPENDS pellandor_svg_to_png ${CMAKE_CURRENT_SOURCE_DIR}/assets/png-src/${f}
      COMMENT "Rendering app/assets/${_png}"
      VERBATIM)
    set_source_files_properties(${_out} PROPERTIES QT_RESOURCE_ALIAS app/assets/${_png})
    list(APPEND _rendered ${_out})
  endforeach()
  if(_rendered)
    qt_add_resources(app_core app_rendered_assets
      PREFIX "/"
      FILES ${_rendered})
  endif()
endif()

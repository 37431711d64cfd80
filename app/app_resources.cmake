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
# ("qrc:/app/assets/svg/icon_head_close.svg").
if(TARGET app_core)
  file(GLOB_RECURSE _app_assets CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/assets/*.svg ${CMAKE_CURRENT_SOURCE_DIR}/assets/*.png ${CMAKE_CURRENT_SOURCE_DIR}/assets/*.json)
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
endif()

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

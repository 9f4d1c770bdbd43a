# The main window's view: Form2 and its QR picture, on top of the custom controls.
add_library(wash_view STATIC
  ${CMAKE_CURRENT_LIST_DIR}/form2.cpp ${CMAKE_CURRENT_LIST_DIR}/form2.h
  ${CMAKE_CURRENT_LIST_DIR}/qr_widget.cpp ${CMAKE_CURRENT_LIST_DIR}/qr_widget.h
)
target_include_directories(wash_view PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(wash_view PUBLIC wash_base wash_controls Qt6::Widgets PkgConfig::QRENCODE)

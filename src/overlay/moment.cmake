target_sources(vesko_overlay PRIVATE
  momentservices.h
  outputexamples.cpp outputexamples.h
  dictationmoment.cpp dictationmoment.h
  quickmomentpanel.cpp quickmomentpanel.h
  momentpanels.cpp momentpanels.h
)
target_link_libraries(vesko_overlay PUBLIC vesko_shared)
qt_target_qml_sources(vesko_overlay QML_FILES qml/MomentPanel.qml qml/DictationTipCard.qml)

vesko_add_test(overlay_moment_test LABEL overlay
  SOURCES moment_test.cpp momentfakes.h
  LIBS vesko_overlay_fakes vesko_overlay)

vesko_add_test(overlay_moment_desktop_test LABEL overlay DESKTOP GUI TIMEOUT 60
  SOURCES momentdesktop_test.cpp momentfakes.h
  LIBS vesko_overlay)

# What the Windows build needs beyond the common setup; the libraries are
# static there (see mingw-w64-i686.cmake).

# Static ICU keeps its data in a library of its own.
find_package(ICU REQUIRED COMPONENTS uc data)
set_property(TARGET ICU::uc APPEND PROPERTY INTERFACE_LINK_LIBRARIES ICU::data)

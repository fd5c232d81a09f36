# Run by `cmake --install`: writes the driver template, an odbcinst.ini fragment naming the
# installed driver, into share/pelorinth/. It is written at install time, not at configure
# time, so that its Driver line names the library under the prefix actually installed to
# (`cmake --install build --prefix DIR` as well as the configured one).
#   PLR_TEMPLATE_SOURCE  the fragment's source (packaging/odbcinst.ini.in)
#   PLR_LIBDIR           the library folder, relative to the prefix or absolute
#   PLR_DATADIR          the data folder, likewise
foreach(dir PLR_LIBDIR PLR_DATADIR)
  if(IS_ABSOLUTE "${${dir}}")
    set(${dir}_FULL "${${dir}}")
  else()
    set(${dir}_FULL "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()
set(PLR_INSTALLED_DRIVER "${PLR_LIBDIR_FULL}/libplrbtrv.so")
set(template "$ENV{DESTDIR}${PLR_DATADIR_FULL}/pelorinth/odbcinst.ini")
message(STATUS "Installing: ${template}")
configure_file("${PLR_TEMPLATE_SOURCE}" "${template}" @ONLY)

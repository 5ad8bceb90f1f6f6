# cmake -DBUNDLE=... -DBINARY_DIR=... -DLIBDIR=... -DSTRINGS=... -DINSTALLER=... -DHELPER=...
#       -DSTAMP=... -P MakeBundle.cmake
# Lays the installer's bundle out anew (see CMakeLists.txt beside this file).
file(REMOVE_RECURSE ${BUNDLE})
set(resources ${BUNDLE}/Resources)
set(staging ${BUNDLE}.staging)
file(REMOVE_RECURSE ${staging})

function(install_component component prefix)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix} --component ${component}
                  OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Installing the ${component} files into ${prefix} failed")
  endif()
endfunction()

# What the installer puts below its install root: every install rule without a component of its own.
install_component(Unspecified ${resources}/files/HD)
install_component(HostPlugIns ${staging})
set(plugins ${staging}/${LIBDIR}/brushfold4/plug-ins)
file(COPY ${plugins}/ DESTINATION ${resources}/files/PHOTOSHOP_PLUGINS)
file(MAKE_DIRECTORY ${resources}/files/PHOTOSHOP)
file(COPY ${plugins}/brushfold4.photoshop.so ${plugins}/brushfold4.photoshop.plugin
     DESTINATION ${BUNDLE}/SharedSupport/PlugIn)
file(COPY ${plugins}/brushfold4.autolayer.so ${plugins}/autolayer-resources DESTINATION ${BUNDLE}/SharedSupport/AutoLayer)
# The program once is enough: Standalone points at the copy the installer installs.
file(MAKE_DIRECTORY ${BUNDLE}/SharedSupport/Standalone)
file(CREATE_LINK ../../Resources/files/HD/bin/brushfold4 ${BUNDLE}/SharedSupport/Standalone/brushfold4 SYMBOLIC)
file(REMOVE_RECURSE ${staging})

file(COPY ${STRINGS}/ DESTINATION ${resources} FILES_MATCHING PATTERN "*.strings")
file(COPY ${INSTALLER} DESTINATION ${BUNDLE}/bin)
file(COPY ${HELPER} DESTINATION ${BUNDLE}/libexec/brushfold4)
file(TOUCH ${STAMP})

# The program's Python runtime, packed from the system's Python 3.11 into the
# resources that the build makes (the build tree's resources folder is the
# source folder itself, which the build never writes).
set(QUILLMARK_PYTHON /usr/bin/python3.11)
set(QUILLMARK_PYTHON_LIBRARY /usr/lib/python3.11)
set(QUILLMARK_BUILT_RESOURCES ${CMAKE_BINARY_DIR}/resources-built)
set(QUILLMARK_RUNTIME_ARCHIVE ${QUILLMARK_BUILT_RESOURCES}/python-runtime-x86_64.tar.gz)
set(QUILLMARK_RUNTIME_DIGEST ${QUILLMARK_BUILT_RESOURCES}/python-runtime-x86_64.sha256)

file(MAKE_DIRECTORY ${QUILLMARK_BUILT_RESOURCES})
add_custom_command(
  OUTPUT ${QUILLMARK_RUNTIME_ARCHIVE} ${QUILLMARK_RUNTIME_DIGEST}
  COMMAND ${CMAKE_SOURCE_DIR}/cmake/python-runtime.sh ${QUILLMARK_PYTHON} ${QUILLMARK_PYTHON_LIBRARY}
          ${QUILLMARK_RUNTIME_ARCHIVE} ${QUILLMARK_RUNTIME_DIGEST}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/python-runtime.sh ${QUILLMARK_PYTHON} ${QUILLMARK_PYTHON_LIBRARY}/os.py
  COMMENT "Packing the Python runtime"
  VERBATIM)
add_custom_target(python-runtime ALL DEPENDS ${QUILLMARK_RUNTIME_ARCHIVE} ${QUILLMARK_RUNTIME_DIGEST})

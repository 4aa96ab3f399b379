# Embeds the built front end (ui/dist) and the bridge script into the desktop binary as a
# GResource bundle. Without a built front end a one-line page says how to build it.
set(QUENBLY_UI_DIST "${CMAKE_SOURCE_DIR}/ui/dist" CACHE PATH "Built front end to embed")
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

function(quenbly_page_resources out_var)
  set(dist "${QUENBLY_UI_DIST}")
  if(NOT EXISTS "${dist}/index.html")
    set(dist "${CMAKE_CURRENT_BINARY_DIR}/ui-missing")
    file(WRITE "${dist}/index.html"
      "<!doctype html><title>Quenbly</title><p>The front end has not been built: run <code>make ui</code>.</p>")
  endif()
  file(GLOB_RECURSE page_files CONFIGURE_DEPENDS RELATIVE "${dist}" "${dist}/*")
  set(shell_dir "${CMAKE_SOURCE_DIR}/src/platform/gtk")
  set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/app/quenbly/ui\">\n")
  set(page_paths "")
  foreach(file IN LISTS page_files)
    string(APPEND xml "    <file alias=\"${file}\">${dist}/${file}</file>\n")
    list(APPEND page_paths "${dist}/${file}")
  endforeach()
  string(APPEND xml "  </gresource>\n  <gresource prefix=\"/app/quenbly/shell\">\n")
  string(APPEND xml "    <file alias=\"bridge.js\">${shell_dir}/bridge.js</file>\n")
  string(APPEND xml "    <file alias=\"icon.svg\">${CMAKE_SOURCE_DIR}/data/app.quenbly.desktop.svg</file>\n")
  string(APPEND xml "  </gresource>\n</gresources>\n")
  set(xml_path "${CMAKE_CURRENT_BINARY_DIR}/page.gresource.xml")
  file(CONFIGURE OUTPUT "${xml_path}" CONTENT "${xml}" @ONLY)
  set(source "${CMAKE_CURRENT_BINARY_DIR}/page_resources.c")
  add_custom_command(OUTPUT "${source}"
    COMMAND "${GLIB_COMPILE_RESOURCES}" --generate-source --target "${source}" "${xml_path}"
    DEPENDS "${xml_path}" ${page_paths} "${shell_dir}/bridge.js" "${CMAKE_SOURCE_DIR}/data/app.quenbly.desktop.svg"
    COMMENT "Embedding the front end")
  set(${out_var} "${source}" PARENT_SCOPE)
endfunction()

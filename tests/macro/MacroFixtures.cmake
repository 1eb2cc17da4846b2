# macro_driver_fixture(<source dcd> <name>)
# Copies a test driver's description into the current build folder as
# <name>.dcd, with its text file copied beside it as <name>_en_US.dit and
# listed under "en_US" and under "en": macros name the language by two
# letters. The macros of the tests name the descriptions so, relative to
# their test program's build folder.
function(macro_driver_fixture source name)
  file(READ ${source} dcd)
  set(one "aDIT = { { szDitLanguage = \"en_US\", szDIT = \"testdriver_en_US.dit\" } }")
  string(FIND "${dcd}" "${one}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "macro_driver_fixture: ${source} lists other texts than testdriver_en_US.dit")
  endif()
  string(REPLACE "${one}"
    "aDIT = { { szDitLanguage = \"en_US\", szDIT = \"${name}_en_US.dit\" }, { szDitLanguage = \"en\", szDIT = \"${name}_en_US.dit\" } }"
    dcd "${dcd}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}.dcd.new "${dcd}")
  configure_file(${CMAKE_CURRENT_BINARY_DIR}/${name}.dcd.new ${CMAKE_CURRENT_BINARY_DIR}/${name}.dcd COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  get_filename_component(folder ${source} DIRECTORY)
  configure_file(${folder}/testdriver_en_US.dit ${CMAKE_CURRENT_BINARY_DIR}/${name}_en_US.dit COPYONLY)
endfunction()

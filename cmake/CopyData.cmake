# Copies the shipped data tree (catalogue, defaults, sounds, images) next to the executable.
if(EXISTS "${SRC}")
  file(COPY "${SRC}/" DESTINATION "${DST}")
endif()

# The three sound tables: each tab-separated table in sound/tables becomes a
# source unit of quorvel_core at build time, by the table's own generator.
add_executable(make_sound_table ${CMAKE_SOURCE_DIR}/sound/tables/make_sound_table.cpp)

set(_sound_tables
  "sound_list_synthe_jemik|L_instruments_synthe_jemik_|L_instruments_synthe_jemik_size"
  "sound_list_roland_fp_7F|L_instruments_fp7_|L_instruments_fp7_size"
  "sound_list_roland_integra_7|L_instruments_integra7_|L_instruments_integra7_size")
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated/sound)
foreach(t IN LISTS _sound_tables)
  string(REPLACE "|" ";" t "${t}")
  list(GET t 0 unit)
  list(GET t 1 array)
  list(GET t 2 size)
  set(in ${CMAKE_SOURCE_DIR}/sound/tables/${unit}.tsv)
  set(out ${CMAKE_BINARY_DIR}/generated/sound/${unit}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND make_sound_table ${in} ${out} ${array} ${size}
    DEPENDS make_sound_table ${in}
    COMMENT "Sound table ${unit}"
    VERBATIM)
  target_sources(quorvel_core PRIVATE ${out})
endforeach()

# Checks that every include of the system runs downward. A source folder may
# include its own folder and the folders listed for it, nothing else:
#   record                          the run record, at the bottom
#   engine model < files < tube < transport < run, over the record
#   analysis                        over the record
#   frontend shell < input, viewer < app, over the analysis and the record,
#                                   nothing of the engine
#   engine probes                   over the transport, whose internals they probe
#   tools, bench, python            over the engine's face (run/engine.h) alone,
#                                   the analysis and the record
#   fuzz                            over the tools, the engine, the analysis and
#                                   the record
# Includes are matched by their first folder ("files/x.h", "record/x.h"), or,
# where a list names a header ("run/engine.h"), by that header alone; a bare
# name ("x.h") stays in its own folder.
#   cmake -DPROJECT_DIR=<source folder> -P layers.cmake
set(allowed_record record)
set(allowed_engine_model record model)
set(allowed_engine_files record model files)
set(allowed_engine_tube record model files tube)
set(allowed_engine_transport record model files tube transport)
set(allowed_engine_run record model files tube transport run)
set(allowed_analysis record analysis)
set(allowed_frontend_shell record analysis shell)
set(allowed_frontend_input record analysis shell input)
set(allowed_frontend_viewer record analysis shell viewer)
set(allowed_frontend_app record analysis shell input viewer app)
set(allowed_engine_probes record model files tube transport probes)
set(engine_and_below record model files tube transport run analysis)
set(engine_face record analysis run/engine.h)
set(allowed_tools_sweep ${engine_face})
set(allowed_tools_datagen ${engine_face})
set(allowed_bench ${engine_face})
set(allowed_python ${engine_face})
set(allowed_fuzz ${engine_and_below} tools)

set(failures "")
set(checked 0)
foreach(folder record engine/model engine/files engine/tube engine/transport engine/run engine/probes analysis
               frontend/shell frontend/input frontend/viewer frontend/app tools/sweep tools/datagen bench python
               fuzz)
  string(REPLACE "/" "_" key ${folder})
  file(GLOB sources ${PROJECT_DIR}/${folder}/*.h ${PROJECT_DIR}/${folder}/*.cpp)
  foreach(source ${sources})
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${source} includes REGEX "^#include \"[a-z_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" target ${line})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header ${line})
      list(FIND allowed_${key} ${target} found)
      if(found EQUAL -1)
        list(FIND allowed_${key} ${header} found)
      endif()
      if(found EQUAL -1)
        string(APPEND failures "\n  ${source}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(checked LESS 50)
  message(FATAL_ERROR "only ${checked} sources found under ${PROJECT_DIR}: wrong folder?")
endif()
if(failures)
  message(FATAL_ERROR "includes that run upward or sideways:${failures}")
endif()
message(STATUS "${checked} sources: every include runs downward or within its folder")

# Build-time sources: the dispatch rows and front-end command types from commands.table, and the embedded asset
# table from the front end's build output.
set(VX_COMMANDS_TABLE ${VX_SRC}/app/commands.table)
set(VX_FRONTEND_DIR ${PROJECT_SOURCE_DIR}/frontend)
set(VX_COMMANDS_TS ${VX_FRONTEND_DIR}/src/generated/commands.ts)
add_custom_command(
  OUTPUT ${VX_GEN}/command_rows.inc ${VX_COMMANDS_TS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VX_FRONTEND_DIR}/src/generated
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/gen_commands.py ${VX_COMMANDS_TABLE}
          --cpp ${VX_GEN}/command_rows.inc --ts ${VX_COMMANDS_TS}
  DEPENDS ${VX_COMMANDS_TABLE} ${PROJECT_SOURCE_DIR}/scripts/gen_commands.py
  COMMENT "Generating the command rows and types")
add_custom_target(vx_command_rows DEPENDS ${VX_GEN}/command_rows.inc ${VX_COMMANDS_TS})

if(VOXMERE_FRONTEND)
  set(VX_DIST ${CMAKE_BINARY_DIR}/frontend-dist)
  file(GLOB_RECURSE VX_FRONTEND_INPUTS CONFIGURE_DEPENDS
    ${VX_FRONTEND_DIR}/src/*.ts ${VX_FRONTEND_DIR}/src/*.tsx ${VX_FRONTEND_DIR}/src/*.css ${VX_FRONTEND_DIR}/public/*)
  list(FILTER VX_FRONTEND_INPUTS EXCLUDE REGEX "/src/generated/")
  # Named one by one: a recursive pattern took every package.json and index.html in node_modules, which each npm ci
  # of install-deps writes anew, so the front end, the asset table and every program were built again each time.
  # The lock file stands for the installed packages.
  foreach(file IN ITEMS index.html package.json package-lock.json vite.config.ts tsconfig.json)
    list(APPEND VX_FRONTEND_INPUTS ${VX_FRONTEND_DIR}/${file})
  endforeach()
  add_custom_command(
    OUTPUT ${VX_DIST}/index.html
    COMMAND ${VX_NPM} run --silent build -- --outDir ${VX_DIST} --emptyOutDir
    WORKING_DIRECTORY ${VX_FRONTEND_DIR}
    DEPENDS ${VX_FRONTEND_INPUTS} ${VX_COMMANDS_TS}
    COMMENT "Building the front end")
  add_custom_target(vx_frontend DEPENDS ${VX_DIST}/index.html)
else()
  set(VX_DIST ${CMAKE_CURRENT_SOURCE_DIR}/tools/placeholder-dist)
endif()

add_custom_command(
  OUTPUT ${VX_GEN}/asset_table.cpp
  COMMAND embed_assets ${VX_DIST} ${VX_GEN}/asset_table.cpp
  DEPENDS embed_assets ${VX_DIST}/index.html
  COMMENT "Embedding the front end")
set(VX_GENERATED_APP_SOURCES ${VX_GEN}/asset_table.cpp)

# The open-source notices of this build, from the lock file, scripts/install-deps and the CMake files.
if(VOXMERE_FRONTEND)
  set(VX_NOTICES_FRONTEND ON)
else()
  set(VX_NOTICES_FRONTEND OFF)
endif()
file(GLOB VX_NOTICES_INPUTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CMakeLists.txt ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake
  ${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt ${VX_FRONTEND_DIR}/scripts/*.mjs)
add_custom_command(
  OUTPUT ${VX_GEN}/open_source_data.cpp ${VX_GEN}/open-source.json ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.md
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/gen_notices.py --root ${PROJECT_SOURCE_DIR}
          --version ${PROJECT_VERSION} --frontend ${VX_NOTICES_FRONTEND} --json ${VX_GEN}/open-source.json
          --cpp ${VX_GEN}/open_source_data.cpp --markdown ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.md
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/gen_notices.py ${VX_FRONTEND_DIR}/package-lock.json
          ${PROJECT_SOURCE_DIR}/scripts/install-deps ${VX_NOTICES_INPUTS}
  COMMENT "Generating the open-source notices")
list(APPEND VX_GENERATED_APP_SOURCES ${VX_GEN}/open_source_data.cpp)

# The coach's seven voice files, built into the tasks library as text.
file(GLOB VX_VOICE_FILES CONFIGURE_DEPENDS ${VX_SRC}/tasks/voices/*.json)
add_custom_command(
  OUTPUT ${VX_GEN}/coach_voices.cpp
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/gen_voices.py ${VX_SRC}/tasks/voices
          ${VX_GEN}/coach_voices.cpp
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/gen_voices.py ${VX_VOICE_FILES}
  COMMENT "Embedding the coach's voices")
target_sources(vx_tasks PRIVATE ${VX_GEN}/coach_voices.cpp)

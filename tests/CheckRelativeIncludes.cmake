# An include that climbs out of its folder ("../core/Account.h") is found next to the including file and
# compiles whatever the library may use, so the include roots that keep the layers apart would not see it.
file(GLOB_RECURSE sources ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h.in
     ${SOURCE_DIR}/tests/*.h ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/bench/*.h ${SOURCE_DIR}/bench/*.cpp)
set(found "")
foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\.[/\\\\]")
    if(lines)
        list(APPEND found "${source}: ${lines}")
    endif()
endforeach()
if(found)
    message(FATAL_ERROR "includes that climb out of their folder; name them from the include root instead:\n${found}")
endif()
list(LENGTH sources count)
message(STATUS "${count} sources include nothing through ..")

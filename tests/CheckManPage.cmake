# The manual page renders without a warning of groff's and tells what a user of the keyboard and of the
# tariff's settings looks for in it.
execute_process(COMMAND ${GROFF} -k -man -Tutf8 -P-cbou -ww ${PAGE}
    OUTPUT_VARIABLE page ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR warnings)
    message(FATAL_ERROR "groff on ${PAGE} (status ${status}):\n${warnings}")
endif()
# groff may break a long word at a hyphen of its own; the page is looked at as unbroken text.
string(REGEX REPLACE "‐\n[ ]*" "" page "${page}")
string(REGEX REPLACE "[ \n]+" " " page "${page}")
set(missing "")
foreach(needed "Alt+М" "Alt+С" "Ctrl+N" "Ctrl+," "F1" "Esc, Ctrl+W" "[tariff]" "charging=second" "charging=unit"
        "unit=СЕКУНДЫ" "firstUnit=СЕКУНДЫ" "free=ЧЧ:ММ-ЧЧ:ММ" "$XDG_DATA_HOME/quellora/paid-until")
    string(FIND "${page}" "${needed}" at)
    if(at EQUAL -1)
        list(APPEND missing "${needed}")
    endif()
endforeach()
if(missing)
    message(FATAL_ERROR "the manual page does not tell: ${missing}")
endif()

# Makes a manual page from a program's --help text, so that its options are
# described in one place only, the program itself.
# Usage: cmake -DPROGRAM=<executable> -DNAME=<name> -DSUMMARY=<one line>
#              -DVERSION=<version> -DSEE_ALSO=<roff text> -DOUT=<file> -P help_to_man.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help ended with ${status}")
endif()
# Roff: a backslash is written \e, a minus \- (a plain one may print as a
# hyphen that a shell does not take), and a line must not start with a
# request character.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(TOUPPER "${NAME}" upper)
file(WRITE "${OUT}" ".TH ${upper} 1 \"\" \"${NAME} ${VERSION}\" \"User Commands\"
.SH NAME
${NAME} \\- ${SUMMARY}
.SH DESCRIPTION
The text below is what
.B \"${NAME} \\-\\-help\"
prints.
.PP
.nf
${help}.fi
.SH SEE ALSO
${SEE_ALSO}
")

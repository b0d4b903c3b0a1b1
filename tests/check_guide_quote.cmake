# Fails when the code the integrator's guide quotes is no longer a verbatim
# part of the source file it names.
#   -DGUIDE=<docs/integrating.md> -DSOURCE=<docs/examples/minimal_host.cpp>
# The quote is the first ```cpp block after the line
# "<!-- quoted from examples/minimal_host.cpp ...".
file(READ ${GUIDE} guide)
file(READ ${SOURCE} source)
string(FIND "${guide}" "<!-- quoted from examples/minimal_host.cpp" marker)
if(marker EQUAL -1)
  message(FATAL_ERROR "no quote marker in ${GUIDE}")
endif()
string(SUBSTRING "${guide}" ${marker} -1 rest)
string(FIND "${rest}" "```cpp\n" open)
if(open EQUAL -1)
  message(FATAL_ERROR "no ```cpp block after the quote marker in ${GUIDE}")
endif()
math(EXPR start "${open} + 7")
string(SUBSTRING "${rest}" ${start} -1 rest)
string(FIND "${rest}" "```" close)
string(SUBSTRING "${rest}" 0 ${close} quote)
string(FIND "${source}" "${quote}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "the guide's quote is not part of ${SOURCE} any more:\n${quote}")
endif()
string(REGEX MATCHALL "\n" lines "${quote}")
list(LENGTH lines n)
message(STATUS "the guide quotes ${n} lines of ${SOURCE} verbatim")

# Turns the binary file IN into OUT, a comma-separated list of its bytes for
# inclusion in an array initialiser.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" len)
math(EXPR bytes "${len} / 2")
if(NOT bytes EQUAL 16384)
  message(FATAL_ERROR "${IN} must hold 16384 bytes, it holds ${bytes}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
file(WRITE ${OUT} "${body}\n")

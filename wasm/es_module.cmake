# cmake -DLOADER=standard-effects-core.js -DOUT=core.js -P es_module.cmake
# The module's loader as an ES module: the classic script without the lines
# that export it to CommonJS and AMD (bundlers warn about them in an ES
# module), then its export.
file(READ ${LOADER} text)
string(FIND "${text}" "if (typeof exports === 'object' && typeof module === 'object')" tail)
if(tail EQUAL -1)
  message(FATAL_ERROR "${LOADER}: the CommonJS export the loader ends with is not there")
endif()
string(SUBSTRING "${text}" 0 ${tail} text)
file(WRITE ${OUT} "${text}\nexport default createStandardEffectsCore;\n")

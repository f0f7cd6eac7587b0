# cmake -DLOADER=standard-effects-core.js -DOUT=core.js -P es_module.cmake
# The module's loader as an ES module: the classic script, then its export.
file(READ ${LOADER} text)
file(WRITE ${OUT} "${text}\nexport default createStandardEffectsCore;\n")

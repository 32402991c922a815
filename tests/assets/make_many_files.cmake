# Writes COUNT small files spread over a few folders into DIR (emptied first), then touches
# STAMP: a page folder assembled at build time, large enough to exercise the perfect hash.
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
math(EXPR last "${COUNT} - 1")
foreach(i RANGE ${last})
  math(EXPR folder "${i} % 7")
  file(WRITE ${DIR}/d${folder}/file-${i}.txt "file ${i}\n")
endforeach()
file(TOUCH ${STAMP})

# Compresses one file of the documentation as Debian installs them,
# gzip -9n (no name, no time stamp, so the same text gives the same bytes).
# Usage: cmake -DIN=file -DOUT=file.gz -DGZIP=gzip [-DDATE_FILE=date] -P compress.cmake
# With DATE_FILE, IN is a manual page and the date it holds (one line,
# YYYY-MM-DD) becomes the date of the page's .TH line first.
set(text_file ${IN})
if(DATE_FILE)
  file(READ ${DATE_FILE} date)
  string(STRIP "${date}" date)
  file(READ ${IN} text)
  if(NOT text MATCHES "^\\.TH [^ \n]+ [^ \n]+ \"[^\"\n]*\"")
    message(FATAL_ERROR "${IN} does not open with '.TH NAME SECTION \"date\"'")
  endif()
  string(REGEX REPLACE "^(\\.TH [^ \n]+ [^ \n]+ )\"[^\"\n]*\"" "\\1\"${date}\"" text "${text}")
  set(text_file ${OUT}.tmp)
  file(WRITE ${text_file} "${text}")
endif()
execute_process(COMMAND ${GZIP} -9n -c ${text_file} OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(DATE_FILE)
  file(REMOVE ${text_file})
endif()
if(NOT status EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "${GZIP} -9n ${IN}: status ${status}")
endif()

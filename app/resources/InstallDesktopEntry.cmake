# Run by `cmake --install`: writes the desktop entry naming the program where this install puts
# it. The prefix is known only now (`--prefix` overrides the configured one).
# In: BRISVANE_DESKTOP_TEMPLATE, BRISVANE_DESKTOP_OUTPUT, BRISVANE_BINDIR, BRISVANE_DESKTOP_WM_CLASS.
if(IS_ABSOLUTE "${BRISVANE_BINDIR}")
  set(program "${BRISVANE_BINDIR}/brisvane")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${BRISVANE_BINDIR}/brisvane")
endif()
# A value's own escape doubles each backslash; Exec's quoted argument first escapes ", `, $ and
# backslash with one, and a literal % is written %%.
set(exec "${program}")
string(REPLACE "\\" "\\\\" exec "${exec}")
foreach(special "\"" "`" "$")
  string(REPLACE "${special}" "\\${special}" exec "${exec}")
endforeach()
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
set(BRISVANE_DESKTOP_EXEC "\"${exec}\"")
string(REPLACE "\\" "\\\\" BRISVANE_DESKTOP_TRYEXEC "${program}")
configure_file("${BRISVANE_DESKTOP_TEMPLATE}" "${BRISVANE_DESKTOP_OUTPUT}" @ONLY)

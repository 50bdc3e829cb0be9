# Two layers, low below high, for the test of the layers check: low/Low.h
# includes a header of high, which the check must refuse.
set(LAYERS low high)
set(REACH_low low)
set(REACH_high high low)
set(PROGRAM_SOURCES)
set(UPWARD_INCLUDES)

# Two layers, low below high, for the test of the layers check: low/Low.h
# includes a header of high, and high/High.h one of low that low's interface
# leaves out; the check must refuse both.
set(LAYERS low high)
set(REACH_low low)
set(REACH_high high low)
set(INTERFACE_low low/Low.h)
set(PROGRAM_SOURCES)

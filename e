

ERROR!
Could not open file VORTELIN.CFG

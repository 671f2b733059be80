// crosspnnold.cpp - arrives with the full pairwise-nearest-neighbour module.

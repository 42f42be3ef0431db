// The header filter; see header_filter.h.

// Text table selection; see text_tables.h.

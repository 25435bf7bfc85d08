// The records.

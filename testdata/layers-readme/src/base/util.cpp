// Shared idioms.

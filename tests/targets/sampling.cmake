# sampling targets

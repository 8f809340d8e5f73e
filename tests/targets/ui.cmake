# ui targets

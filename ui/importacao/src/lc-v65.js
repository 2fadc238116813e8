// Contract reader and the default settings document.

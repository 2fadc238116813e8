// Contract-import window.

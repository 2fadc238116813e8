// Custom pop-up lists and date picker of the main interface.

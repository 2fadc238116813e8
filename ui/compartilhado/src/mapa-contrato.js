// Contract-to-template map.

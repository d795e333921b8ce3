window.NuvelRack = {};

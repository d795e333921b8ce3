window.otherMacros = 3;

window.outside = 1;
//# sourceMappingURL=http://maps.example/outside.js.map

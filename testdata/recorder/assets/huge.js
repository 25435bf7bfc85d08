window.huge = 1;
//# sourceMappingURL=/huge.map

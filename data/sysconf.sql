-- The plant servers of the network client: ./cnt_net/sysconf.db
CREATE TABLE info_sysconf(信息名称 TEXT PRIMARY KEY, 值 TEXT);
INSERT INTO info_sysconf VALUES('serverip_info', '192.168.1.100');
INSERT INTO info_sysconf VALUES('serverport_info', '8080');
INSERT INTO info_sysconf VALUES('serverip_file', '192.168.1.100');
INSERT INTO info_sysconf VALUES('serverport_file', '8081');
